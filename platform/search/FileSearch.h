#pragma once
// Placeholder until the file search lands.
