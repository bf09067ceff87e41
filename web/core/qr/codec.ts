// The text carried by a credentials QR code: "zlib:" followed by the base64 of
// the raw DEFLATE stream (no zlib header, no checksum) of the UTF-8 JSON payload.
// Reading also accepts plain JSON without the prefix.
import { deflateSync, inflateSync } from 'fflate';

export const QR_PREFIX = 'zlib:';

/** Compact JSON, UTF-8, raw DEFLATE at level 6, base64 with padding, behind the prefix. */
export function encodeQrText(payload: unknown): string {
  const bytes = new TextEncoder().encode(JSON.stringify(payload));
  return QR_PREFIX + bytesToBase64(deflateSync(bytes, { level: 6 }));
}

/**
 * The JSON value a scanned text holds. Throws on bad base64, a damaged DEFLATE
 * stream or invalid JSON.
 */
export function decodeQrText(text: string): unknown {
  let json = text;
  if (text.startsWith(QR_PREFIX)) {
    const bytes = inflateSync(base64ToBytes(text.slice(QR_PREFIX.length)));
    // Not fatal: an invalid sequence becomes U+FFFD.
    json = new TextDecoder('utf-8').decode(bytes);
  }
  return JSON.parse(json);
}

function bytesToBase64(bytes: Uint8Array): string {
  let binary = '';
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) {
    binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  }
  return btoa(binary);
}

function base64ToBytes(b64: string): Uint8Array {
  const binary = atob(b64);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}
