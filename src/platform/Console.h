#pragma once

namespace Platform {

// A program built for the desktop has no console of its own on Windows: its standard output
// and error go to the console it was started from, where it was started from one and nothing
// else took them. Nothing to do elsewhere.
void useParentConsole();

} // namespace Platform
