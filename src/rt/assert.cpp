#include "rt/assert.hpp"
