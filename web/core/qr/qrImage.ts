// Renders a QR text as a PNG image (a data URL) for the export carousel.
import { toDataURL } from 'qrcode';

/** Level M, the smallest version that holds the text, quiet zone of 2 modules, 300 pixels wide. */
export const QR_OPTIONS = {
  errorCorrectionLevel: 'M',
  margin: 2,
  scale: 4,
  width: 300,
  type: 'image/png',
  color: { dark: '#000000ff', light: '#ffffffff' }
} as const;

export function qrImage(text: string): Promise<string> {
  return toDataURL([{ data: text, mode: 'byte' }], QR_OPTIONS);
}
