#include "engine/ScriptedWebCore.h"

#include <gtest/gtest.h>
