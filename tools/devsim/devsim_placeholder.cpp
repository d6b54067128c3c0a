// The simulator engine is added here.
