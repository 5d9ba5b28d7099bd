/* Links lib/lqlist.o into a C program with the C compiler alone: every
 * symbol the object needs must come from the C library. */
int main(void) { return 0; }
