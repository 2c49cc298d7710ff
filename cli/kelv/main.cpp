// Entry point of the kelv executable.
#include "cli/kelv/KelvMain.h"
#include "cli/kelv/RunDriver.h"

int main(int argc, char** argv)
{
    // The process ends after the run: its objects go with it.
    leaveRunObjectsToProcessExit();
    return kelvMain(argc, argv);
}
