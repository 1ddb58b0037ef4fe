#include "rt/process.hpp"
