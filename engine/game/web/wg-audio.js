// wg-audio
