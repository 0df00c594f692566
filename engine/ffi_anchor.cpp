// The shared library needs at least one source of its own; the engine modules are
// linked in whole from their static libraries.
