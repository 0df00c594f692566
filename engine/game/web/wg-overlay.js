// wg-overlay
