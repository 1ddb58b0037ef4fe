#include "rt/terminal.hpp"
