// Entry point of the kelv executable.
#include "cli/kelv/KelvMain.h"

int main(int argc, char** argv)
{
    return kelvMain(argc, argv);
}
