#include "rt/result.hpp"
