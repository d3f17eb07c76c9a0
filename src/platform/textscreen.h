// The text screen: standard output. It is cleared only when it is a terminal,
// so that redirected output holds just the lines the player writes.
#pragma once

#include <string_view>

void ClearTextScreen();
void WriteTextLine(std::string_view line);
