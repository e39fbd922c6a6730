/* A console program that stands in for Setup in the resource tests: its resources are what counts. */
int main(void) { return 0; }
