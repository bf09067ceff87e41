// The one place where AWS clients are made. Pages read a client getter inside
// an effect; the getters are reactive, so the effect runs again when a sign-in
// replaces the credentials or when a client's code has finished loading.
//
// Each service's SDK code is loaded on first use (one chunk per client), so the
// start-up bundle carries none of it.
import type { CloudFormationClient } from '@aws-sdk/client-cloudformation';
import type { CloudFrontClient } from '@aws-sdk/client-cloudfront';
import type { CloudWatchClient } from '@aws-sdk/client-cloudwatch';
import type { CloudWatchLogsClient } from '@aws-sdk/client-cloudwatch-logs';
import type { DynamoDBClient } from '@aws-sdk/client-dynamodb';
import type { EC2Client } from '@aws-sdk/client-ec2';
import type { ElasticBeanstalkClient } from '@aws-sdk/client-elastic-beanstalk';
import type { IAMClient } from '@aws-sdk/client-iam';
import type { LambdaClient } from '@aws-sdk/client-lambda';
import type { S3Client } from '@aws-sdk/client-s3';
import type { SecretsManagerClient } from '@aws-sdk/client-secrets-manager';
import type { SESClient } from '@aws-sdk/client-ses';
import type { SFNClient } from '@aws-sdk/client-sfn';
import type { SNSClient } from '@aws-sdk/client-sns';
import type { SQSClient } from '@aws-sdk/client-sqs';
import { customRequestHandler, type AwsRequestHandler } from './requestHandler';
import type { AwsCredentials } from './types';

export type { AwsCredentials } from './types';

/** The settings every client is built from; nothing else is configured (but S3's checksums, below). */
export interface ClientSettings {
  region: string;
  credentials: { accessKeyId: string; secretAccessKey: string; sessionToken?: string };
  requestHandler: AwsRequestHandler;
}

export interface ServiceClients {
  cw: CloudWatchClient;
  cwLogs: CloudWatchLogsClient;
  ec2: EC2Client;
  s3: S3Client;
  dynamodb: DynamoDBClient;
  sqs: SQSClient;
  cloudfront: CloudFrontClient;
  sfn: SFNClient;
  lambda: LambdaClient;
  sns: SNSClient;
  iam: IAMClient;
  secretsManager: SecretsManagerClient;
  eb: ElasticBeanstalkClient;
  cloudFormation: CloudFormationClient;
  ses: SESClient;
}

export type ServiceKey = keyof ServiceClients;
type ClientClass<K extends ServiceKey> = new (settings: ClientSettings) => ServiceClients[K];
type ClientClasses = { [K in ServiceKey]?: ClientClass<K> };

// Each loader takes the client class by name from the module it imports: the
// bundle then holds that class and the commands the pages import, not all of
// the service's commands, paginators and waiters (for EC2 1.2 MB of script).
const loaders: { [K in ServiceKey]: () => Promise<ClientClass<K>> } = {
  cw: () => import('@aws-sdk/client-cloudwatch').then(({ CloudWatchClient }) => CloudWatchClient),
  cwLogs: () => import('@aws-sdk/client-cloudwatch-logs').then(({ CloudWatchLogsClient }) => CloudWatchLogsClient),
  ec2: () => import('@aws-sdk/client-ec2').then(({ EC2Client }) => EC2Client),
  // S3 checksums bodies only where an operation requires it. The SDK's default,
  // a CRC32 of every upload and of every download that carries one, runs in the
  // page's own JavaScript: seconds for an object of a few hundred megabytes.
  s3: () =>
    import('@aws-sdk/client-s3').then(
      ({ S3Client }) =>
        class extends S3Client {
          constructor(settings: ClientSettings) {
            super({ ...settings, requestChecksumCalculation: 'WHEN_REQUIRED', responseChecksumValidation: 'WHEN_REQUIRED' });
          }
        }
    ),
  dynamodb: () => import('@aws-sdk/client-dynamodb').then(({ DynamoDBClient }) => DynamoDBClient),
  sqs: () => import('@aws-sdk/client-sqs').then(({ SQSClient }) => SQSClient),
  cloudfront: () => import('@aws-sdk/client-cloudfront').then(({ CloudFrontClient }) => CloudFrontClient),
  sfn: () => import('@aws-sdk/client-sfn').then(({ SFNClient }) => SFNClient),
  lambda: () => import('@aws-sdk/client-lambda').then(({ LambdaClient }) => LambdaClient),
  sns: () => import('@aws-sdk/client-sns').then(({ SNSClient }) => SNSClient),
  iam: () => import('@aws-sdk/client-iam').then(({ IAMClient }) => IAMClient),
  secretsManager: () => import('@aws-sdk/client-secrets-manager').then(({ SecretsManagerClient }) => SecretsManagerClient),
  eb: () => import('@aws-sdk/client-elastic-beanstalk').then(({ ElasticBeanstalkClient }) => ElasticBeanstalkClient),
  cloudFormation: () => import('@aws-sdk/client-cloudformation').then(({ CloudFormationClient }) => CloudFormationClient),
  ses: () => import('@aws-sdk/client-ses').then(({ SESClient }) => SESClient)
};

/** The region that a failed or odd GetBucketLocation answer stands for. */
function locationToRegion(constraint: string | undefined): string {
  if (!constraint) return 'us-east-1';
  if (constraint === 'EU') return 'eu-west-1';
  return constraint;
}

function responseHeader(error: unknown, name: string): string | undefined {
  if (typeof error !== 'object' || error === null || !('$response' in error)) return undefined;
  const response = (error as { $response?: { headers?: Record<string, string> } }).$response;
  const value = response?.headers?.[name];
  return value ? value : undefined;
}

export class AwsClientManager {
  // Observable: a change re-runs whatever read a getter.
  #credentials = $state.raw<AwsCredentials | null>(null);
  // One signal per service: a client's code arriving re-runs only its own readers.
  #classes = $state<ClientClasses>({});

  // Derived from the credentials and rebuilt by `setCredentials`; not observable by themselves.
  #settings: ClientSettings | null = null;
  #clients: Partial<ServiceClients> = {};
  #s3ByRegion = new Map<string, S3Client>();
  #cwByRegion = new Map<string, CloudWatchClient>();
  // Lives as long as the page; a bucket stays in its region whoever signs in.
  #bucketRegions = new Map<string, string>();
  #loading = new Map<ServiceKey, Promise<unknown>>();

  setCredentials(credentials: AwsCredentials): void {
    const sessionToken = credentials.session_token ? credentials.session_token : undefined;
    this.#settings = {
      region: credentials.region,
      credentials: {
        accessKeyId: credentials.access_key_id,
        secretAccessKey: credentials.secret_access_key,
        ...(sessionToken ? { sessionToken } : {})
      },
      requestHandler: customRequestHandler
    };
    this.#clients = {};
    this.#s3ByRegion.clear();
    this.#cwByRegion.clear();
    this.#credentials = credentials;
  }

  getCredentials(): AwsCredentials | null {
    return this.#credentials;
  }

  get cw() { return this.#client('cw'); }
  get cwLogs() { return this.#client('cwLogs'); }
  get ec2() { return this.#client('ec2'); }
  get s3() { return this.#client('s3'); }
  get dynamodb() { return this.#client('dynamodb'); }
  get sqs() { return this.#client('sqs'); }
  get cloudfront() { return this.#client('cloudfront'); }
  get sfn() { return this.#client('sfn'); }
  get lambda() { return this.#client('lambda'); }
  get sns() { return this.#client('sns'); }
  get iam() { return this.#client('iam'); }
  get secretsManager() { return this.#client('secretsManager'); }
  get eb() { return this.#client('eb'); }
  get cloudFormation() { return this.#client('cloudFormation'); }
  get ses() { return this.#client('ses'); }

  /**
   * Answers a client once its code is loaded (none while nobody is signed in).
   * For code that cannot wait for the reactive getter to fill in.
   */
  async client<K extends ServiceKey>(key: K): Promise<ServiceClients[K] | null> {
    if (!this.#credentials) return null;
    await this.#load(key);
    return this.#client(key);
  }

  getS3Client(region?: string): S3Client | null {
    return this.#regional('s3', this.#s3ByRegion, region);
  }

  getCWClient(region?: string): CloudWatchClient | null {
    return this.#regional('cw', this.#cwByRegion, region);
  }

  primeBucketRegion(bucket: string, region: string): void {
    this.#bucketRegions.set(bucket, region);
  }

  async getBucketRegion(bucket: string): Promise<string> {
    const known = this.#bucketRegions.get(bucket);
    if (known !== undefined) return known;
    const s3 = await this.client('s3');
    if (!s3) throw new Error('AWS not initialized');
    const { GetBucketLocationCommand } = await import('@aws-sdk/client-s3');
    try {
      const answer = await s3.send(new GetBucketLocationCommand({ Bucket: bucket }));
      const region = locationToRegion(answer.LocationConstraint);
      this.#bucketRegions.set(bucket, region);
      return region;
    } catch (error) {
      const fromHeader = responseHeader(error, 'x-amz-bucket-region');
      if (fromHeader) {
        this.#bucketRegions.set(bucket, fromHeader);
        return fromHeader;
      }
      console.warn(`Failed to get bucket location for ${bucket}`, error);
      return this.#settings?.region ?? 'us-east-1';
    }
  }

  async getS3ClientForBucket(bucket: string): Promise<S3Client | null> {
    const region = await this.getBucketRegion(bucket);
    await this.#load('s3');
    return this.getS3Client(region);
  }

  async getCWClientForBucket(bucket: string): Promise<CloudWatchClient | null> {
    const region = await this.getBucketRegion(bucket);
    await this.#load('cw');
    return this.getCWClient(region);
  }

  #client<K extends ServiceKey>(key: K): ServiceClients[K] | null {
    // Read the observable state first, so a reader depends on it even while it answers none.
    const credentials = this.#credentials;
    const Class = this.#classes[key] as ClientClass<K> | undefined;
    const settings = this.#settings;
    if (!credentials || !settings) return null;
    if (!Class) {
      void this.#load(key);
      return null;
    }
    let client = this.#clients[key] as ServiceClients[K] | undefined;
    if (!client) {
      client = new Class(settings);
      (this.#clients as Record<K, ServiceClients[K]>)[key] = client;
    }
    return client;
  }

  #regional<K extends 's3' | 'cw'>(
    key: K,
    cache: Map<string, ServiceClients[K]>,
    region: string | undefined
  ): ServiceClients[K] | null {
    const base = this.#client(key);
    const settings = this.#settings;
    if (!base || !settings) return null;
    if (!region || region === settings.region) return base;
    let client = cache.get(region);
    if (!client) {
      const Class = this.#classes[key] as ClientClass<K>;
      client = new Class({ ...settings, region });
      cache.set(region, client);
    }
    return client;
  }

  #load<K extends ServiceKey>(key: K): Promise<unknown> {
    if (this.#classes[key]) return Promise.resolve();
    let pending = this.#loading.get(key);
    if (!pending) {
      pending = loaders[key]().then(
        (Class) => {
          (this.#classes as Record<K, ClientClass<K>>)[key] = Class;
        },
        (error: unknown) => {
          // A failed chunk load may succeed on a later read.
          this.#loading.delete(key);
          console.error(`Failed to load the ${key} client`, error);
        }
      );
      this.#loading.set(key, pending);
    }
    return pending;
  }
}

/** The page's one client manager. */
export const aws = new AwsClientManager();
