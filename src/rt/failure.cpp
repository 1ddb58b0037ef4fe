#include "rt/failure.hpp"
