// Every syntax-tree node class and the kind-checked casts.
#pragma once

#include "compiler/ast/NodeCasts.h"
