#pragma once

// What a program of this kind includes to get its application object and its
// form base, as one unit.
#include "Application.h"
#include "Form.h"
