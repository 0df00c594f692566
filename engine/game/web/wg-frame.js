// wg-frame
