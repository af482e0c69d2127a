/* The least a program's start can cost: a C program that does nothing. */
int main(void) { return 0; }
