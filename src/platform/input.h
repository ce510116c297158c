// Input events, key names, devices and axes.
#pragma once

#include "platform/platform.h"
