#include "rt/text.hpp"
