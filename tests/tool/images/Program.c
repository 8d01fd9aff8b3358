/* A program, not a DLL: copied under a .dll name, it is what check calls not-a-dll. */
int main(void) { return 0; }
