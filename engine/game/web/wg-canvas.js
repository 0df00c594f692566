// wg-canvas
