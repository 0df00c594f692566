// wg-extra
