// The coder page script.
