#include "rt/print.hpp"
