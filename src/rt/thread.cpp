#include "rt/thread.hpp"
