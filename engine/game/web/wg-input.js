// wg-input
