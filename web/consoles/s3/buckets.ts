// S3 buckets as the bucket list shows them, and the requests of its actions.
import {
  CreateBucketCommand,
  DeleteBucketCommand,
  DeleteObjectsCommand,
  ListBucketsCommand,
  ListObjectsV2Command,
  type BucketLocationConstraint,
  type CreateBucketCommandInput,
  type ListBucketsCommandOutput,
  type S3Client,
  type _Error as S3Error
} from '@aws-sdk/client-s3';

/** The regions the create dialog offers, in order. */
export const BUCKET_REGIONS: readonly { value: string; label: string }[] = [
  { value: 'us-east-1', label: 'us-east-1 (N. Virginia)' },
  { value: 'us-east-2', label: 'us-east-2 (Ohio)' },
  { value: 'us-west-1', label: 'us-west-1 (N. California)' },
  { value: 'us-west-2', label: 'us-west-2 (Oregon)' },
  { value: 'eu-west-1', label: 'eu-west-1 (Ireland)' },
  { value: 'eu-central-1', label: 'eu-central-1 (Frankfurt)' },
  { value: 'ap-southeast-1', label: 'ap-southeast-1 (Singapore)' },
  { value: 'ap-southeast-2', label: 'ap-southeast-2 (Sydney)' },
  { value: 'ap-northeast-1', label: 'ap-northeast-1 (Tokyo)' }
];

export interface BucketRow {
  name: string;
  /** The creation date as local date and time, "-" when absent. */
  creation: string;
}

/** One row per bucket, in answer order. */
export function bucketRows(answer: ListBucketsCommandOutput): BucketRow[] {
  return (answer.Buckets ?? []).map((b) => ({
    name: b.Name ?? '',
    creation: b.CreationDate ? new Date(b.CreationDate).toLocaleString() : '-'
  }));
}

export async function listBuckets(s3: S3Client): Promise<BucketRow[]> {
  return bucketRows(await s3.send(new ListBucketsCommand({})));
}

/** The object browser of a bucket. */
export function bucketObjectsHref(name: string): string {
  return `/s3/bucket/${encodeURIComponent(name)}/objects`;
}

/** us-east-1 takes no location constraint; every other region names itself. */
export function createBucketInput(name: string, region: string): CreateBucketCommandInput {
  if (region === 'us-east-1') return { Bucket: name };
  return { Bucket: name, CreateBucketConfiguration: { LocationConstraint: region as BucketLocationConstraint } };
}

/** Creates the bucket through a client of the chosen region. */
export async function createBucket(s3: S3Client, name: string, region: string): Promise<void> {
  await s3.send(new CreateBucketCommand(createBucketInput(name, region)));
}

export async function deleteBucket(s3: S3Client, name: string): Promise<void> {
  await s3.send(new DeleteBucketCommand({ Bucket: name }));
}

/** The text of objects a DeleteObjects answer names as not deleted. */
export function undeletedText(bucket: string, count: number, first: S3Error): string {
  const what = count === 1 ? '1 object' : `${count} objects`;
  const reason = [first.Key, first.Code, first.Message].filter((part) => part !== undefined && part !== '').join(': ');
  return `${what} of bucket ${bucket} could not be deleted; the first: ${reason}`;
}

/**
 * Deletes every object of the bucket: one listing page (at most 1,000 keys, the
 * service's page size) and one quiet DeleteObjects for its keys, until the
 * listing has no continuation token. A failed request stops the loop; what was
 * deleted before it stays deleted. Keys the service refuses one by one (the
 * quiet answer lists only those) do not stop it: once every page is done, the
 * emptying fails with their number and the first of them.
 */
export async function emptyBucket(s3: S3Client, bucket: string): Promise<void> {
  let token: string | undefined;
  let undeleted = 0;
  let first: S3Error | undefined;
  do {
    const page = await s3.send(new ListObjectsV2Command({ Bucket: bucket, ContinuationToken: token }));
    const contents = page.Contents ?? [];
    if (contents.length > 0) {
      const answer = await s3.send(
        new DeleteObjectsCommand({
          Bucket: bucket,
          Delete: { Objects: contents.map((o) => ({ Key: o.Key })), Quiet: true }
        })
      );
      const errors = answer.Errors ?? [];
      undeleted += errors.length;
      first ??= errors[0];
    }
    token = page.NextContinuationToken;
  } while (token);
  if (first) throw new Error(undeletedText(bucket, undeleted, first));
}
