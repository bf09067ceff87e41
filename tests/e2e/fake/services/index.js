// The services of the fake AWS. Add a module beside this file and list it here.
import sts from './sts.js';
import cloudwatch from './cloudwatch.js';

export const services = [sts, cloudwatch];
