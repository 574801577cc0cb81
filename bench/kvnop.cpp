// The smallest program of the project: what the start-up benchmark compares an exit with.
int main() { return 0; }
