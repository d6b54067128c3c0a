// Device simulator: grows with the device protocol.
int main() { return 0; }
