// The device content models and the command layer are added here.
