// .qm mesh models with bones and levels of detail.
#pragma once

#include "core/core.h"
