// Renders a QR text as a PNG image (a data URL) for the export carousel.
import { toDataURL, type QRCodeSegment } from 'qrcode';

/** Level M, the smallest version that holds the text, quiet zone of 2 modules, 300 pixels wide. */
export const QR_OPTIONS = {
  errorCorrectionLevel: 'M',
  margin: 2,
  scale: 4,
  width: 300,
  type: 'image/png',
  color: { dark: '#000000ff', light: '#ffffffff' }
} as const;

/** The text as one byte-mode segment of its UTF-8 bytes. */
export function qrSegments(text: string): QRCodeSegment[] {
  return [{ data: new TextEncoder().encode(text), mode: 'byte' }];
}

export function qrImage(text: string): Promise<string> {
  return toDataURL(qrSegments(text), QR_OPTIONS);
}
