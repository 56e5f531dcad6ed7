#include "FileSearch.h"
