// Pivotra core units are added here.
