#!/bin/sh
# xvfb-run for tests that run side by side: each looks for a free display from a number of its
# own (from its process id) instead of all from 99. Searching from one number, a server that
# starts while another on that number ends now and then leaves the program it runs unable to
# open its display. Arguments: those of xvfb-run (-a among them, so a taken number is passed).
exec xvfb-run -n $((100 + $$ % 30000)) "$@"
