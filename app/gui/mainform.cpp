// The main window Form1. Placeholder until it is built.
