#include "ConsoleErrors.h"

#include <cstring>

std::string SystemMessage(const std::string &what, int err)
{
    return what + ": " + std::strerror(err);
}
