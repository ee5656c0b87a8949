// The desktop application: the platform's backends and its window.
#include "main/startup.hpp"

int main() { return vantrel::run_app(vantrel::platform::make_platform(/*with_window=*/true)); }
