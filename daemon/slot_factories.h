#pragma once
// The slot factories, created once at start-up in a fixed order: the
// registry asks the newest first, which decides who takes a create that
// two factories accept.

void CreateSlotFactories();
