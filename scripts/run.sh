#!/usr/bin/env bash
# What `make run` shows. The desktop front ends come with their own work;
# until then this says what is built.
set -euo pipefail
echo "Dashvane is built: build/native (core and tests), build/windows (Windows)."
echo "The programs themselves come with the Win32 and Linux front ends."
