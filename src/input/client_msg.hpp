// The tablet's messages, as the input side knows them; the protocol module
// reads them (and writes the computer's).
#pragma once

#include "protocol/reader.hpp"
