// The objects of a bucket as the object browser shows them: one level of the
// key space under a prefix, split at "/", and the requests of its actions.
import {
  DeleteObjectCommand,
  ListObjectsV2Command,
  PutObjectCommand,
  type ListObjectsV2CommandOutput,
  type S3Client
} from '@aws-sdk/client-s3';
import { aws } from '$lib/aws/clientManager';
import { objectsHref } from '$lib/links/s3';
import type { ListPage } from '$lib/console/list.svelte';
import { formatBytes } from '$lib/format/bytes';
import type { FileGrant } from '$lib/shell/dialog';
import type { ResourceInput } from '$lib/stores/breadcrumbs.svelte';
import { uploadObject, type UploadOptions, type UploadOutcome } from './upload';

export interface ObjectRow {
  type: 'folder' | 'file';
  /** The full key; for a folder its common prefix, ending in "/". */
  key: string;
  /** The key without the current prefix (a folder keeps its "/"). */
  name: string;
  size: string;
  lastModified: string;
}

/** The bucket's own client: S3 answers for a bucket only in its region. */
export async function bucketClient(bucket: string): Promise<S3Client> {
  const client = await aws.getS3ClientForBucket(bucket);
  if (!client) throw new Error('Could not initialize S3 client');
  return client;
}

/** The folder a key lies in: the key up to and including its last "/" (empty at the top level). */
export function parentPrefix(key: string): string {
  return key.slice(0, key.lastIndexOf('/') + 1);
}

/**
 * The trail's crumbs for the folders of a key or prefix: for each non-empty
 * piece before the last "/", its name, leading to the browser at the prefix
 * that ends with it.
 */
export function folderCrumbs(bucket: string, key: string, path: string): ResourceInput[] {
  const crumbs: ResourceInput[] = [];
  let start = 0;
  for (let slash = key.indexOf('/'); slash !== -1; slash = key.indexOf('/', start)) {
    const name = key.slice(start, slash);
    // The trail decodes the names it is given: a key's own "%" must reach it encoded.
    if (name !== '') crumbs.push({ name: encodeURIComponent(name), href: objectsHref(bucket, key.slice(0, slash + 1)), path });
    start = slash + 1;
  }
  return crumbs;
}

/** The browser's trail: the bucket, then one crumb per folder of the prefix. */
export function browserCrumbs(bucket: string, prefix: string, path: string): ResourceInput[] {
  return [{ name: bucket, href: objectsHref(bucket), path }, ...folderCrumbs(bucket, prefix, path)];
}

/** Folders first, then files; the current folder's own marker object is no file of it. */
export function objectRows(answer: ListObjectsV2CommandOutput, prefix: string): ObjectRow[] {
  const folders: ObjectRow[] = (answer.CommonPrefixes ?? []).map((p) => {
    const key = p.Prefix ?? '';
    return { type: 'folder', key, name: key.slice(prefix.length), size: '-', lastModified: '-' };
  });
  const files: ObjectRow[] = (answer.Contents ?? [])
    .filter((o) => o.Key !== prefix)
    .map((o) => {
      const key = o.Key ?? '';
      return {
        type: 'file',
        key,
        name: key.slice(prefix.length),
        size: formatBytes(o.Size ?? 0),
        lastModified: o.LastModified ? new Date(o.LastModified).toLocaleString() : '-'
      };
    });
  return [...folders, ...files];
}

/** One page of the folder: 100 entries at most, folders and files together. */
export async function listObjects(
  s3: S3Client,
  bucket: string,
  prefix: string,
  token: string | undefined
): Promise<ListPage<ObjectRow>> {
  const answer = await s3.send(
    new ListObjectsV2Command({
      Bucket: bucket,
      Prefix: prefix === '' ? undefined : prefix,
      Delimiter: '/',
      MaxKeys: 100,
      ContinuationToken: token
    })
  );
  return { rows: objectRows(answer, prefix), next: answer.NextContinuationToken };
}

/** The key of a new folder: the prefix, the typed name and a "/" unless it ends with one. */
export function folderKey(prefix: string, name: string): string {
  return prefix + (name.endsWith('/') ? name : name + '/');
}

/**
 * Puts the picked file (the shell's chosen file, or the web view's) into the
 * current folder under its own name: in one request or in parts (see `uploadObject`).
 */
export function uploadFile(
  s3: S3Client,
  bucket: string,
  prefix: string,
  file: File | FileGrant,
  options: UploadOptions = {}
): Promise<UploadOutcome> {
  return uploadObject(s3, { bucket, key: prefix + file.name, contentType: file.type || 'application/octet-stream' }, file, options);
}

/** An empty object whose key ends in "/": the folder's marker. */
export async function createFolder(s3: S3Client, bucket: string, prefix: string, name: string): Promise<void> {
  await s3.send(new PutObjectCommand({ Bucket: bucket, Key: folderKey(prefix, name), Body: new Uint8Array(0) }));
}

/** Deletes one object; for a folder row only its marker, whatever lies under it. */
export async function deleteObject(s3: S3Client, bucket: string, key: string): Promise<void> {
  await s3.send(new DeleteObjectCommand({ Bucket: bucket, Key: key }));
}
