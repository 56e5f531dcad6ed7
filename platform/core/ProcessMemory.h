#pragma once

// Keeps the address space the program's threads take small, so that the
// window starts, and a scan runs, under any address-space limit a plain Qt
// window starts under. Called first thing in main, before any thread exists.
void ConfineThreadMemory();
