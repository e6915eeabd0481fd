#pragma once

#include "Commands.h"
