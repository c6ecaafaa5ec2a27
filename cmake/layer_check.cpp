// The entry of the layer checks: links a layer whole, and nothing above it.
int main() { return 0; }
