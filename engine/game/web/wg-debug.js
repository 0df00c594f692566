// wg-debug
