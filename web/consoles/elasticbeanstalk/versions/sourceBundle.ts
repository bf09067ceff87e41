// Downloading a version's source bundle: the page only signs a GetObject URL;
// the web view fetches it and saves it as a download of its own, so the bytes
// pass through neither the page's request handler nor the backend.
import type { S3Client } from '@aws-sdk/client-s3';
import { bundleFileName } from '../beanstalk';

/** How long the signed URL stays valid, in seconds. */
export const BUNDLE_URL_SECONDS = 3600;

/**
 * The Content-Disposition the URL asks S3 to answer with: an attachment, so
 * that the web view saves the answer instead of showing it, under `name`
 * (an ASCII stand-in for other letters, and the exact name for readers of RFC 6266).
 */
export function attachmentDisposition(name: string): string {
  const ascii = name.replace(/[^\x20-\x7e]/g, '_').replace(/["\\]/g, '_');
  const exact = encodeURIComponent(name).replace(/['()*]/g, (c) => `%${c.charCodeAt(0).toString(16).toUpperCase()}`);
  return `attachment; filename="${ascii}"; filename*=UTF-8''${exact}`;
}

/** The status S3 answered a request with; none when no answer came. */
function statusOf(error: unknown): number | undefined {
  const status = (error as { $metadata?: { httpStatusCode?: unknown } } | null)?.$metadata?.httpStatusCode;
  return typeof status === 'number' ? status : undefined;
}

/**
 * Asks S3 whether the bundle can be read (HeadObject, with the same client
 * and credentials the signed URL carries). The web view's own download shows
 * nothing of an answer that is no file: S3's refusal would stay unseen in the
 * hidden frame, so it is asked first and told in plain words.
 */
export async function checkBundle(s3: S3Client, bucket: string, key: string): Promise<void> {
  const { HeadObjectCommand } = await import('@aws-sdk/client-s3');
  try {
    await s3.send(new HeadObjectCommand({ Bucket: bucket, Key: key }));
  } catch (e) {
    const status = statusOf(e);
    if (status === undefined) throw e;
    const bundle = `s3://${bucket}/${key}`;
    if (status === 404) throw new Error(`The source bundle ${bundle} does not exist (S3 answered 404 Not Found).`);
    if (status === 403) throw new Error(`S3 refused to hand out the source bundle ${bundle} (403 Forbidden): the signed-in credentials may not read it.`);
    const name = (e as { name?: unknown }).name;
    const detail = typeof name === 'string' && name !== '' && name !== 'UnknownError' ? `: ${name}` : '';
    throw new Error(`S3 refused to hand out the source bundle ${bundle} (HTTP ${status}${detail}).`);
  }
}

/** A GetObject URL of the bundle signed with the client's credentials. */
export async function signedBundleUrl(s3: S3Client, bucket: string, key: string): Promise<string> {
  // Each import names what it takes, so the bundle keeps only that of the SDK.
  const [GetObjectCommand, getSignedUrl] = await Promise.all([
    import('@aws-sdk/client-s3').then(({ GetObjectCommand }) => GetObjectCommand),
    import('@aws-sdk/s3-request-presigner').then(({ getSignedUrl }) => getSignedUrl)
  ]);
  const command = new GetObjectCommand({ Bucket: bucket, Key: key, ResponseContentDisposition: attachmentDisposition(bundleFileName(key)) });
  return getSignedUrl(s3, command, { expiresIn: BUNDLE_URL_SECONDS });
}

/**
 * Lets the web view fetch the URL in a hidden frame of the page. An answer
 * that is an attachment becomes the web view's own download; any other
 * answer (an S3 error page, say) stays in the hidden frame, and the page
 * itself never navigates away.
 */
export function webViewDownload(url: string, doc: Document = document): void {
  const frame = doc.createElement('iframe');
  frame.hidden = true;
  frame.dataset.bundleDownload = '';
  frame.src = url;
  doc.body.append(frame);
  // The frame has served its purpose once its answer is in; it is dropped with the next download.
  for (const old of doc.querySelectorAll<HTMLIFrameElement>('iframe[data-bundle-download]')) if (old !== frame) old.remove();
}
